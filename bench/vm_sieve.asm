; Sieve of Eratosthenes over a local array, 7 rounds of n = 1000000.
  push.i 0
  conv.i.v
  pop.v.v $count$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $rounds$ imm=-7
round:
  push.l.v $rounds$ imm=-7
  push.i 7
  set.i.v mode=1
  bf finished
  push.d 1000000
  conv.d.v
  pop.v.v $n$ imm=-7
  ; flags = a fresh array (the first indexed store makes it), then
  ; flags[i] = true for i = 0 .. n in index order
  push.i 0
  conv.i.v
  pop.v.v $flags$ imm=-7
  push.i 0
  conv.i.v
  pop.v.v $i$ imm=-7
fill:
  push.l.v $i$ imm=-7
  push.l.v $n$ imm=-7
  set.v.v mode=2
  bf filled
  push.b true
  push.l.v $i$ imm=-7
  conv.v.i
  pop.v.b $flags$ imm=-7 ref=0x04
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b fill
filled:
  push.i 0
  conv.i.v
  pop.v.v $count$ imm=-7
  push.i 2
  conv.i.v
  pop.v.v $i$ imm=-7
outer:
  push.l.v $i$ imm=-7
  push.l.v $n$ imm=-7
  set.v.v mode=2
  bf outerdone
  push.l.v $i$ imm=-7
  conv.v.i
  push.v $flags$ imm=-7 ref=0x04
  conv.v.b
  bf next
  push.l.v $count$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $count$ imm=-7
  push.l.v $i$ imm=-7
  push.l.v $i$ imm=-7
  add.v.v
  pop.v.v $j$ imm=-7
inner:
  push.l.v $j$ imm=-7
  push.l.v $n$ imm=-7
  set.v.v mode=2
  bf next
  push.b false
  push.l.v $j$ imm=-7
  conv.v.i
  pop.v.b $flags$ imm=-7 ref=0x04
  push.l.v $j$ imm=-7
  push.l.v $i$ imm=-7
  add.v.v
  pop.v.v $j$ imm=-7
  b inner
next:
  push.l.v $i$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $i$ imm=-7
  b outer
outerdone:
  push.l.v $rounds$ imm=-7
  push.i 1
  add.i.v
  pop.v.v $rounds$ imm=-7
  b round
finished:
  push.l.v $count$ imm=-7
  ret.v
