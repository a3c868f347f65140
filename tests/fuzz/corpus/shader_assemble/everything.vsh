vs.1.1
mov a0.x, v1.x
mov r1, c[a0.x + 3]
add r0.xz, -r1.x, v2.zwyx // c
sub r2, r0, v3
mad r3, r2, c1, r1
mul r4, r3, r3
rcp r5, r4.w
rsq r6, r4.x
dp3 r7, r6, r5
dp4 r8, r7, c[a0.x]
min r9, r8, r7
max r10, r9, r8
slt r11, r10, r9
sge r0, r11, r10
exp r1, r0.y
log r2, r1.z
lit r3, r2
dst r4, r3, r2
frc r5, r4
m4x3 r6.xyz, v0, c10
m3x4 r7, v0, c20
m3x3 r8.xyz, v0, c30
m3x2 r9.xy, v0, c40
expp r10, r9.x
logp r11, r10.y
nop
mov oPos, r11
mov oD1, r0
mov oT7, r1
mov oPts.x, r2.x
