-- Reading and writing an instance's variables.
local obj = { x = 0, y = 1, hits = 0 }
local i = 0
while i < 20000000 do
  obj.x = obj.x + obj.y
  if obj.x > 1000 then obj.x = obj.x - 1000; obj.hits = obj.hits + 1 end
  i = i + 1
end
print(string.format("%d %d", obj.x, obj.hits))
