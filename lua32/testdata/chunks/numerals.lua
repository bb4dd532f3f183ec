-- Numerals read as their digits times a power of ten: where that power or the digits are
-- infinite, the product is 0, infinite or NaN, whatever the numeral's value. Literals are
-- compiled with dostring, so that the chunks of this file hold no infinite constant.
function show(text)
  print(text, tonumber(text), dostring("return " .. text))
end
local zeros = "00000000000000000000000000000000000000000000000000" -- 50
local z300 = zeros .. zeros .. zeros .. zeros .. zeros .. zeros
show("0e308")
show("0e309")
show("0E+309")
show("0.e309")
show("00e309")
show("0.0e309")
show(".0e309")
show("0.00e311")
show("0.00e310")
show("0e400")
show("0.1e309")
show("10e308")
show("1e-400")
show("0e-400")
show("1" .. z300 .. "000000000")
show("1" .. z300 .. "000000000e-308")
show("1" .. z300 .. "000000000e-309")
show("1" .. z300 .. "000000000e-400")
show("1" .. z300 .. "e-300")
show("1" .. z300 .. "e-309")
show("5" .. z300 .. zeros .. "e-100")
show("0." .. z300 .. zeros .. "1e351")
print(tonumber(" -0e309"), tonumber("+0e309 "), tonumber("-1" .. z300 .. "000000000e-309"))
print(dostring("return -0e309"), dostring("return -(0.0e309)"))
print(tonumber("0e309") == tonumber("0e309"), 0e3 == 0)
