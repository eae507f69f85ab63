; Property reads and writes of a script object and method calls through the
; object model: p = { x: 0, step: 3 }; for 2000000 rounds
;   p.x = p.x + p.step; if (p.x > 1000) { p.x -= 1000; hits++ }
;   m = Math.max(m, p.x)
  push.d 3
  conv.d.v
  push.s "step"
  conv.s.v
  push.d 0
  conv.d.v
  push.s "x"
  conv.s.v
  call.i @@NewObject@@ imm=4
  pop.v.v $p$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $hits$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $m$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
top:
  push.l.v $i$ imm=-7
  push.d 2000000
  set.d.v mode=1
  bf done
  ; p.x = p.x + p.step
  push.s "x"
  conv.s.v
  push.l.v $p$ imm=-7
  push.v $member$ imm=-10
  push.s "step"
  conv.s.v
  push.l.v $p$ imm=-7
  push.v $member$ imm=-10
  add.v.v
  push.s "x"
  conv.s.v
  push.l.v $p$ imm=-7
  pop.v.v $member$ imm=-10
  ; if (p.x > 1000)
  push.s "x"
  conv.s.v
  push.l.v $p$ imm=-7
  push.v $member$ imm=-10
  push.i 1000
  set.i.v mode=6
  bf next
  push.s "x"
  conv.s.v
  push.l.v $p$ imm=-7
  push.v $member$ imm=-10
  push.i 1000
  sub.i.v
  push.s "x"
  conv.s.v
  push.l.v $p$ imm=-7
  pop.v.v $member$ imm=-10
  push.l.v $hits$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $hits$ imm=-7
next:
  ; m = Math.max(m, p.x): arguments last first, then this, then the method
  push.s "x"
  conv.s.v
  push.l.v $p$ imm=-7
  push.v $member$ imm=-10
  push.l.v $m$ imm=-7
  push.v $Math$ imm=-11
  push.s "max"
  conv.s.v
  push.v $Math$ imm=-11
  push.v $member$ imm=-10
  call.v imm=2
  pop.v.v $m$ imm=-7
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b top
done:
  push.l.v $m$ imm=-7
  push.l.v $hits$ imm=-7
  call.i pair_text imm=2
  ret.v
