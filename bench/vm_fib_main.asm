; print(fib(35))
  push.i 35
  conv.i.v
  call.i 100000 imm=1
  ret.v
