// parameters
matrix mtxWVP : WorldViewProjection;
vector af4Constants1;
float fogScale;
texture Tex0;
texture Tex1;

technique Twice {
  pass First {
    Lighting = false;
    CullMode = None;
    ZFunc = LessEqual;
    ColorOp[0] = Modulate;
    Texture[0] = Tex0;
    VertexShaderConstant[0] = mtxWVP;
    VertexShaderConstant[4] = (1, 2, 3, 4);
    VertexShader = decl { stream 0; v0 = float3; v5 = d3dcolor; } asm {
      vs.1.1
      def c10, 0.5, 0.5, 0.5, 1
      m4x4 oPos, v0, c0
      mov oD0, v5
    };
  }
  pass Second {
    FogEnable = True;
    FogStart = 2.5;
    VertexShaderConstant[5] = af4Constants1;
  }
}
technique Once {
  pass {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    VertexShaderConstant[6] = fogScale;
  }
}
