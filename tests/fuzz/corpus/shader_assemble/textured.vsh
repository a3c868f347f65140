vs.1.1
; textured
def c4, -0.0055, 1.22, 0, 0
m4x4 r0, v0, c0
mov oPos, r0
mad oFog.x, r0.w, c4.x, c4.y
mov oD0, v5
mov oT0.xy, v7
