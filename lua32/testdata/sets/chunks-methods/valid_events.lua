-- Which events each tag takes (1) or refuses (0). settagmethod refuses with an error whether it
-- sets a method or clears one; gettagmethod refuses nothing and gives nil.
local events = {"gettable", "settable", "index", "getglobal", "setglobal", "add", "sub", "mul", "div",
                "pow", "unm", "lt", "le", "gt", "ge", "concat", "gc", "function"}
local tags = {0, -1, -2, -3, -4, -5, -6, newtag()}
_ERRORMESSAGE = function(m) message = m end
local f = function() end
local j = 1
while tags[j] do
  local tg = tags[j]
  local clear, set, get = "", "", ""
  local first = nil
  local i = 1
  while events[i] do
    local e = events[i]
    if call(settagmethod, {tg, e, nil; n = 3}, "xp") then clear = clear .. "1" else clear = clear .. "0" end
    if tg == -3 and e == "gc" then
      set = set .. "-" -- the "gc" method of every table: a case of its own
    elseif call(settagmethod, {tg, e, f}, "xp") then
      set = set .. "1"
      settagmethod(tg, e, nil)
    else
      set = set .. "0"
      first = first or message
    end
    if call(gettagmethod, {tg, e}, "xp") then get = get .. "1" else get = get .. "0" end
    i = i + 1
  end
  print(j, clear, set, get)
  if first then print(first) end
  j = j + 1
end
