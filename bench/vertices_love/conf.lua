-- The window of the LÖVE twin of bench_vertices: the same size, no vertical
-- sync, nothing but graphics.
function love.conf(t)
  t.window.width = 1024
  t.window.height = 768
  t.window.vsync = 0
  t.window.title = "bench_vertices"
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
end
