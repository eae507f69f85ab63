; Reading and writing the running instance's variables x, y and hits.
  push.i 0
  conv.i.v
  pop.v.v $x$ imm=-1
  push.i 1
  conv.i.v
  pop.v.v $y$ imm=-1
  push.i 0
  conv.i.v
  pop.v.v $hits$ imm=-1
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
top:
  push.l.v $i$ imm=-7
  push.d 20000000
  set.d.v mode=1
  bf done
  push.v $x$ imm=-1
  push.v $y$ imm=-1
  add.v.v
  pop.v.v $x$ imm=-1
  push.v $x$ imm=-1
  push.i 1000
  set.i.v mode=6
  bf next
  push.v $x$ imm=-1
  push.i 1000
  sub.i.v
  pop.v.v $x$ imm=-1
  push.v $hits$ imm=-1
  push.i 1
  add.i.v
  pop.v.v $hits$ imm=-1
next:
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b top
done:
  push.v $hits$ imm=-1
  push.v $x$ imm=-1
  call.i pair_text imm=2
  ret.v
