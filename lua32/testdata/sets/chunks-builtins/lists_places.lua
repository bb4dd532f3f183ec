-- tinsert and tremove past 2^24 and past the int range: places round as script numbers do
function show(t)
  local s, k, v = {}, next(t, nil)
  while k do
    if k ~= "n" then s[getn(s) + 1] = k .. "=" .. v end
    k, v = next(t, k)
  end
  sort(s)
  local r, i = "", 1
  while i <= getn(s) do r = r .. s[i] .. " " i = i + 1 end
  print("n=" .. t.n, r)
end
t = {n = 16777216} tinsert(t, "a") show(t) print(t[16777217], t[16777216])
t = {n = 16777215} tinsert(t, "a") tinsert(t, "b") tinsert(t, "c") show(t)
t = {n = 16777218} tinsert(t, "x") show(t)
t = {n = 16777216, [16777216] = "p"} tinsert(t, 16777215, "q") show(t)
t = {n = 16777220, [16777218] = "r", [16777220] = "s"} tinsert(t, 16777217, "u") show(t)
t = {n = 2147483648} tinsert(t, "big") show(t)
t = {n = 4294967296} tinsert(t, "huge") show(t)
t = {n = -2147483648} tinsert(t, "neg") show(t)
t = {n = 1e30} tinsert(t, "e30") show(t)
t = {n = 16777218, [16777218] = "z", [16777216] = "y"} print(tremove(t)) show(t)
t = {n = 16777218, [16777218] = "z", [16777216] = "y"} print(tremove(t, 16777217)) show(t)
t = {n = 16777220, [16777218] = "a", [16777220] = "b"} print(tremove(t, 16777216)) show(t)
t = {n = 2147483648, [-2147483648] = "m"} print(tremove(t)) show(t)
t = {n = 16777217.5} print(getn(t))
t = {[16777216] = 1, [16777218] = 2} print(getn(t))
