; 20000 rounds of building, searching and slicing texts:
;   s = string_repeat("abc", 100) + "needle" + string(r)
;   p = string_pos("needle", s); t = string_copy(s, p, 6)
;   u = string_replace_all(s, "abc", "x")
;   total += p + string_length(t) + string_length(u) + string_ord_at(u, 101)
;            + string_length(string_upper(t))
  push.i 0
  conv.i.v
  pop.v.v $total$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $r$ imm=-7
round:
  push.l.v $r$ imm=-7
  push.i 20000
  set.i.v mode=1
  bf finished
  push.i 100
  conv.i.v
  push.s "abc"
  conv.s.v
  call.i string_repeat imm=2
  push.s "needle"
  add.s.v
  push.l.v $r$ imm=-7
  call.i string imm=1
  add.v.v
  pop.v.v $s$ imm=-7
  push.l.v $s$ imm=-7
  push.s "needle"
  conv.s.v
  call.i string_pos imm=2
  pop.v.v $p$ imm=-7
  push.i 6
  conv.i.v
  push.l.v $p$ imm=-7
  push.l.v $s$ imm=-7
  call.i string_copy imm=3
  pop.v.v $t$ imm=-7
  push.s "x"
  conv.s.v
  push.s "abc"
  conv.s.v
  push.l.v $s$ imm=-7
  call.i string_replace_all imm=3
  pop.v.v $u$ imm=-7
  push.l.v $total$ imm=-7
  push.l.v $p$ imm=-7
  add.v.v
  push.l.v $t$ imm=-7
  call.i string_length imm=1
  add.v.v
  push.l.v $u$ imm=-7
  call.i string_length imm=1
  add.v.v
  push.i 101
  conv.i.v
  push.l.v $u$ imm=-7
  call.i string_ord_at imm=2
  add.v.v
  push.l.v $t$ imm=-7
  call.i string_upper imm=1
  call.i string_length imm=1
  add.v.v
  pop.v.v $total$ imm=-7
  push.l.v $r$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $r$ imm=-7
  b round
finished:
  push.l.v $total$ imm=-7
  ret.v
