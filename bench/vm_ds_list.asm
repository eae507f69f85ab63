; l = ds_list_create(); 20 rounds of clearing it, appending 0 .. 99999 and
; adding up the values read back by position.
  call.i ds_list_create imm=0
  pop.v.v $l$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $sum$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $round$ imm=-7
round:
  push.l.v $round$ imm=-7
  push.i 20
  set.i.v mode=1
  bf finished
  push.l.v $l$ imm=-7
  call.i ds_list_clear imm=1
  popz.v
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
add:
  push.l.v $i$ imm=-7
  push.i 100000
  set.i.v mode=1
  bf adds_done
  push.l.v $i$ imm=-7
  push.l.v $l$ imm=-7
  call.i ds_list_add imm=2
  popz.v
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b add
adds_done:
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
read:
  push.l.v $i$ imm=-7
  push.i 100000
  set.i.v mode=1
  bf reads_done
  push.l.v $sum$ imm=-7
  push.l.v $i$ imm=-7
  push.l.v $l$ imm=-7
  call.i ds_list_find_value imm=2
  add.v.v
  pop.v.v $sum$ imm=-7
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b read
reads_done:
  push.l.v $round$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $round$ imm=-7
  b round
finished:
  push.l.v $l$ imm=-7
  call.i ds_list_destroy imm=1
  popz.v
  push.l.v $sum$ imm=-7
  ret.v
