; s = 0; i = 0; while (i < 40000000) { s = (s + i * 3) mod 1000003; i += 1 }
  push.i 0
  conv.i.v
  pop.v.v $s$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
top:
  push.l.v $i$ imm=-7
  push.d 40000000
  set.d.v mode=1
  bf done
  push.l.v $s$ imm=-7
  push.l.v $i$ imm=-7
  push.i 3
  mul.i.v
  add.v.v
  push.d 1000003
  mod.d.v
  pop.v.v $s$ imm=-7
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b top
done:
  push.l.v $s$ imm=-7
  ret.v
