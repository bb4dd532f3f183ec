-- A key given twice in a constructor: the pairs are stored from the last to the first, so the first wins.
t = {v = 1, v = 2}
u = {[0] = "a", [0] = "b"}
print(t.v, u[0])
w = {1, 2; [1] = "x", [2] = "y", [1] = "z"}
print(w[1], w[2])
k = "v"
r = {[k] = "first", v = "second", [k] = "third"}
print(r.v)
