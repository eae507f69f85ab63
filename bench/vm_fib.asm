; fib(n): recursive script calls. The script is the first script (id 100000).
  push.v $n$ imm=-13 id=0
  push.i 2
  set.i.v mode=1
  bf recurse
  push.v $n$ imm=-13 id=0
  ret.v
recurse:
  push.v $n$ imm=-13 id=0
  push.i 1
  sub.i.v
  call.i 100000 imm=1
  push.v $n$ imm=-13 id=0
  push.i 2
  sub.i.v
  call.i 100000 imm=1
  add.v.v
  ret.v
