; 20 rounds over 1000 elements: fill with a linear congruential sequence,
; insertion sort, weighted sum, copy and resize:
;   a = array_create(1000, 0); a[i] = x = (x * 75 + 74) mod 65537
;   insertion sort of a; s = sum of a[i] * i
;   b = array_create(0); array_copy(b, 0, a, 0, n)
;   total += array_length(b) + b[n - 1] + s; array_resize(a, 10)
;   total += array_length(a)
  push.i 0
  conv.i.v
  pop.v.v $total$ imm=-7
  push.i 1
  conv.i.v
  pop.v.v $x$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $round$ imm=-7
round:
  push.l.v $round$ imm=-7
  push.i 20
  set.i.v mode=1
  bf finished
  push.i 0
  conv.i.v
  push.i 1000
  conv.i.v
  call.i array_create imm=2
  pop.v.v $a$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
fill:
  push.l.v $i$ imm=-7
  push.i 1000
  set.i.v mode=1
  bf filled
  push.l.v $x$ imm=-7
  push.i 75
  mul.i.v
  push.i 74
  add.i.v
  push.i 65537
  mod.i.v
  pop.v.v $x$ imm=-7
  push.l.v $x$ imm=-7
  push.l.v $i$ imm=-7
  conv.v.i
  pop.v.v $a$ imm=-7 ref=0x04
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b fill
filled:
  push.i 1
  conv.i.v
  pop.v.v $i$ imm=-7
sort:
  push.l.v $i$ imm=-7
  push.i 1000
  set.i.v mode=1
  bf sorted
  push.l.v $i$ imm=-7
  conv.v.i
  push.v $a$ imm=-7 ref=0x04
  pop.v.v $v$ imm=-7
  push.l.v $i$ imm=-7
  push.i 1
  sub.i.v
  pop.v.v $j$ imm=-7
shift:
  push.l.v $j$ imm=-7
  push.i 0
  set.i.v mode=5
  bf place
  push.l.v $j$ imm=-7
  conv.v.i
  push.v $a$ imm=-7 ref=0x04
  push.l.v $v$ imm=-7
  set.v.v mode=6
  bf place
  push.l.v $j$ imm=-7
  conv.v.i
  push.v $a$ imm=-7 ref=0x04
  push.l.v $j$ imm=-7
  push.i 1
  add.i.v
  conv.v.i
  pop.v.v $a$ imm=-7 ref=0x04
  push.l.v $j$ imm=-7
  push.i 1
  sub.i.v
  pop.v.v $j$ imm=-7
  b shift
place:
  push.l.v $v$ imm=-7
  push.l.v $j$ imm=-7
  push.i 1
  add.i.v
  conv.v.i
  pop.v.v $a$ imm=-7 ref=0x04
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b sort
sorted:
  push.l.v $a$ imm=-7
  call.i array_length imm=1
  pop.v.v $n$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $s$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
sum:
  push.l.v $i$ imm=-7
  push.l.v $n$ imm=-7
  set.v.v mode=1
  bf summed
  push.l.v $s$ imm=-7
  push.l.v $i$ imm=-7
  conv.v.i
  push.v $a$ imm=-7 ref=0x04
  push.l.v $i$ imm=-7
  mul.v.v
  add.v.v
  pop.v.v $s$ imm=-7
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b sum
summed:
  push.i 0
  conv.i.v
  call.i array_create imm=1
  pop.v.v $b$ imm=-7
  push.l.v $n$ imm=-7
  push.i 0
  conv.i.v
  push.l.v $a$ imm=-7
  push.i 0
  conv.i.v
  push.l.v $b$ imm=-7
  call.i array_copy imm=5
  popz.v
  push.l.v $total$ imm=-7
  push.l.v $b$ imm=-7
  call.i array_length imm=1
  add.v.v
  push.l.v $n$ imm=-7
  push.i 1
  sub.i.v
  conv.v.i
  push.v $b$ imm=-7 ref=0x04
  add.v.v
  push.l.v $s$ imm=-7
  add.v.v
  pop.v.v $total$ imm=-7
  push.i 10
  conv.i.v
  push.l.v $a$ imm=-7
  call.i array_resize imm=2
  popz.v
  push.l.v $total$ imm=-7
  push.l.v $a$ imm=-7
  call.i array_length imm=1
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
