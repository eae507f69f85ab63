-- The window of the LÖVE twin of bench_startup: a game's default window,
-- with every module LÖVE starts by default.
function love.conf(t)
  t.window.title = "bench_startup"
end
