/* every kind of value */
vector V : Colour;
texture T;
technique A {
  pass {
    ZEnable = UseW; FillMode = Wireframe; ShadeMode = Flat; ZWriteEnable = 0; AlphaTestEnable = True;
    SrcBlend = BothInvSrcAlpha; DestBlend = 3; AlphaRef = 0x80; AlphaFunc = GreaterEqual; FogColor = 0xFF102030;
    FogStart = 1.5e1; FogEnd = -2; BlendOp = RevSubtract; DiffuseMaterialSource = Color2;
    ColorOp[1] = DotProduct3; ColorArg1[1] = TFactor; AddressU[0] = MirrorOnce; MipFilter[0] = Linear;
    MipMapLodBias[0] = -0.5; TexCoordIndex[1] = 0; Texture[1] = T; VertexShaderConstant[95] = V;
    VertexShader = decl { stream 1; skip 2; v7 = short2; stream 0; v0 = float4; v5 = ubyte4; } asm {
      vs.1.1
      mov a0.x, v7.x
      mov oPos, c[a0.x + 3]
    };
  }
}
