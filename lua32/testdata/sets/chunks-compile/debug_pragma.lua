-- $debug gives the code lines (and the locals names) from where it stands; $nodebug ends them.
function plain(x) local y = x return y end
$debug
function lined(x)
  local y = x
  return y
end
$nodebug
function plain2(x) return x end
print(plain(1), lined(2), plain2(3))
