-- Property reads and writes of a table and method calls through a library
-- table: the twin of vm_objects.asm.
local p = { x = 0, step = 3 }
local hits, m = 0, 0
local i = 0
while i < 2000000 do
  p.x = p.x + p.step
  if p.x > 1000 then
    p.x = p.x - 1000
    hits = hits + 1
  end
  m = math.max(m, p.x)
  i = i + 1
end
print(string.format("%d %d", hits, m))
