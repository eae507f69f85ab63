-- The LÖVE twin of bench_startup: a game that quits as soon as it has
-- loaded; the benchmark times the whole process.
function love.load()
  love.event.quit()
end
