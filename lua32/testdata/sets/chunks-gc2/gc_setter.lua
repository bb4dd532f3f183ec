-- a chunk of the tests: sets "gc" for the tag of all tables at once when SETNOW is set; its
-- functions set it, and run a text as source
function SetAll(f) settagmethod(tag({}), "gc", f) end
function DoSource(s) return dostring(s) end
if SETNOW then SetAll(F) end
