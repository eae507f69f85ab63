; 6000 rounds of building a string of 1000 "ab" pieces.
  push.i 0
  conv.i.v
  pop.v.v $total$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $round$ imm=-7
round:
  push.l.v $round$ imm=-7
  push.i 6000
  set.i.v mode=1
  bf finished
  push.s ""
  conv.s.v
  pop.v.v $s$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
piece:
  push.l.v $i$ imm=-7
  push.i 1000
  set.i.v mode=1
  bf built
  push.l.v $s$ imm=-7
  push.s "ab"
  add.s.v
  pop.v.v $s$ imm=-7
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b piece
built:
  push.l.v $total$ imm=-7
  push.l.v $s$ imm=-7
  call.i string_length imm=1
  add.v.v
  pop.v.v $total$ imm=-7
  push.l.v $round$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $round$ imm=-7
  b round
finished:
  push.l.v $total$ imm=-7
  ret.v
