-- print takes 40 values at most; 41 or more are an error before any value is written
H = function(m) print("H", m) end
print(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40)
print(call(print, {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41}, "x", H))
print(call(print, {n = 60}, "x", H))
seen = 0
tostring = function(x) seen = seen + 1 return "s" end
print(call(print, {n = 41}, "x", H))
print(seen)
