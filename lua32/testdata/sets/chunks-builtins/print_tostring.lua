-- print reads tostring as code reads a global, and calls it as code calls a value
T = newtag()
settagmethod(T, 'getglobal', function(n, v) return function(x) return '[' .. x .. ']' end end)
orig = tostring
tostring = settag({}, T)
print(1, 'a')
settagmethod(T, 'getglobal', nil)
settagmethod(T, 'function', function(self, x) return '{' .. x .. '}' end)
print(2, 'b')
tostring = orig
U = newtag()
settagmethod(U, 'function', function(self, x) return '(' .. x .. ')' end)
tostring = settag({}, U)
print(3)
settagmethod(tag({}), 'function', function(self, x) return '<' .. x .. '>' end)
tostring = {}
print(4)
