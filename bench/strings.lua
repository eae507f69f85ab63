-- Building, searching and slicing texts.
local total = 0
local r = 0
while r < 20000 do
  local s = string.rep("abc", 100) .. "needle" .. tostring(r)
  local p = string.find(s, "needle", 1, true)
  local t = string.sub(s, p, p + 5)
  local u = (string.gsub(s, "abc", "x"))
  total = total + p + #t + #u + string.byte(u, 101) + #string.upper(t)
  r = r + 1
end
print(string.format("%d", total))
