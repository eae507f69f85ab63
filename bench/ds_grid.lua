-- A 300 x 300 table of rows: 300 rounds of adding the round number to every
-- cell and adding up the cells of its upper half.
local w, h = 300, 300
local g = {}
for x = 0, w - 1 do
  local column = {}
  for y = 0, h - 1 do column[y] = 0 end
  g[x] = column
end
local sum = 0
for round = 0, 299 do
  for x = 0, w - 1 do
    local column = g[x]
    for y = 0, h - 1 do column[y] = column[y] + round end
  end
  for x = 0, w - 1 do
    local column = g[x]
    for y = 0, 149 do sum = sum + column[y] end
  end
end
print(string.format("%d", sum))
