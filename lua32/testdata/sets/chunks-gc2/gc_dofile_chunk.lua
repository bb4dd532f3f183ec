-- a chunk run by dofile sets "gc" for the tag of all tables, whether a source or a chunk runs it;
-- the chunk's tables are handed to it
dofile("gc_dofile_chunk_inc.luc")
MakeTables(3)
collectgarbage()
settagmethod(tag(keepme), "gc", nil)
MakeTables(2)
collectgarbage()
print("end")
