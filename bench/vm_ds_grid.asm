; g = ds_grid_create(300, 300); 300 rounds of adding the round number to
; every cell of the grid and adding up the cells of its upper half.
  push.i 300
  conv.i.v
  push.i 300
  conv.i.v
  call.i ds_grid_create imm=2
  pop.v.v $g$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $sum$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $round$ imm=-7
round:
  push.l.v $round$ imm=-7
  push.i 300
  set.i.v mode=1
  bf finished
  push.l.v $round$ imm=-7
  push.i 299
  conv.i.v
  push.i 299
  conv.i.v
  push.i 0
  conv.i.v
  push.i 0
  conv.i.v
  push.l.v $g$ imm=-7
  call.i ds_grid_add_region imm=6
  popz.v
  push.l.v $sum$ imm=-7
  push.i 149
  conv.i.v
  push.i 299
  conv.i.v
  push.i 0
  conv.i.v
  push.i 0
  conv.i.v
  push.l.v $g$ imm=-7
  call.i ds_grid_get_sum imm=5
  add.v.v
  pop.v.v $sum$ imm=-7
  push.l.v $round$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $round$ imm=-7
  b round
finished:
  push.l.v $g$ imm=-7
  call.i ds_grid_destroy imm=1
  popz.v
  push.l.v $sum$ imm=-7
  ret.v
