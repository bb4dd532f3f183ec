-- A nil keyed field over a list place: the keyed pairs are stored after the list, so the place ends empty.
t = {1, 2, 3, "10"; [4] = nil}
print(getn(t), t[4])
