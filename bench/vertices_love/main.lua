-- The LÖVE twin of bench_vertices: the same mesh (a grid of 8 x 8 cells over
-- the window, two triangles a cell, each vertex a position and a colour)
-- made once with love.graphics.newMesh, drawn SUBMITS times a frame for
-- SECONDS; then prints the triangles drawn per second and quits. Like
-- bench_vertices it counts a frame once the renderer has finished it: the
-- figure is taken when a read-back of the last frame completes.
local SUBMITS = 4
local SECONDS = 2.0
local CELL = 8

local mesh, triangles
local frames, started, finishing = 0, nil, false

function love.load()
  local vertices = {}
  local columns, rows = 1024 / CELL, 768 / CELL
  for row = 0, rows - 1 do
    for column = 0, columns - 1 do
      local x, y = column * CELL, row * CELL
      local r, g = column / columns, row / rows
      local corners = {{x, y}, {x + CELL, y}, {x, y + CELL}, {x + CELL, y}, {x + CELL, y + CELL}, {x, y + CELL}}
      for _, c in ipairs(corners) do
        vertices[#vertices + 1] = {c[1], c[2], 0, 0, r, g, 0.5, 1}
      end
    end
  end
  triangles = #vertices / 3
  mesh = love.graphics.newMesh(vertices, "triangles", "static")
end

function love.draw()
  if not started then started = love.timer.getTime() end
  for _ = 1, SUBMITS do love.graphics.draw(mesh) end
  frames = frames + 1
  local elapsed = love.timer.getTime() - started
  if elapsed >= SECONDS and not finishing then
    finishing = true
    local drawn = frames
    love.graphics.captureScreenshot(function()
      local finished = love.timer.getTime() - started
      print(string.format("love_triangles_per_second %.0f", drawn * SUBMITS * triangles / finished))
      io.stdout:flush()
      love.event.quit()
    end)
  end
end
