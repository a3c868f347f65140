vs.1.1
foo r0
mov r12, v0
add r0, c0, c1
mov oPos
