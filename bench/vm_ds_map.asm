; m = ds_map_create(65536); 10 rounds of setting the keys 0 .. 99999 to
; themselves and adding up their values.
  push.i 65536
  conv.i.v
  call.i ds_map_create imm=1
  pop.v.v $m$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $sum$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $round$ imm=-7
round:
  push.l.v $round$ imm=-7
  push.i 10
  set.i.v mode=1
  bf finished
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
set:
  push.l.v $i$ imm=-7
  push.i 100000
  set.i.v mode=1
  bf sets_done
  push.l.v $i$ imm=-7
  push.l.v $i$ imm=-7
  push.l.v $m$ imm=-7
  call.i ds_map_set imm=3
  popz.v
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b set
sets_done:
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
get:
  push.l.v $i$ imm=-7
  push.i 100000
  set.i.v mode=1
  bf gets_done
  push.l.v $sum$ imm=-7
  push.l.v $i$ imm=-7
  push.l.v $m$ imm=-7
  call.i ds_map_find_value imm=2
  add.v.v
  pop.v.v $sum$ imm=-7
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b get
gets_done:
  push.l.v $round$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $round$ imm=-7
  b round
finished:
  push.l.v $m$ imm=-7
  call.i ds_map_destroy imm=1
  popz.v
  push.l.v $sum$ imm=-7
  ret.v
