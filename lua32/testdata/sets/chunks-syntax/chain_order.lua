T = newtag()
settagmethod(T, 'add', function(a, b) print('add') return a end)
settagmethod(T, 'concat', function(a, b) print('concat') return a end)
function f(x) print('f') return x end
a = settag({}, T)
x = a + 1 + f(2) + 3 + f(4)
x = a .. 's' .. f('t') .. 'u' .. 'v' .. f('w')
function g(x) print("g") return x end
y = g(1) .. a .. g(2)
y = "p" .. "q" .. a .. "r" .. g("s") .. a
z = 1 + 2 + g(3) + a + g(4) + 5
U = newtag()
settagmethod(U, "index", function(t, k) print("index", k) return 1 end)
u = settag({}, U)
z = a + 1 + u.k + u.j
z = a .. "x" .. u.k .. u.j
