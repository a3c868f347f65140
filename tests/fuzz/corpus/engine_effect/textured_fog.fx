// The sample object effect: the object's full transform, its vertex colour times one texture,
// and linear fog over view depth 40 to 220 (the fog colour is the scene's).
matrix mtxLWVP;
texture Tex0;

technique TexturedFog {
  pass P0 {
    Lighting = False;
    FogEnable = True;
    FogTableMode = None;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Texture;
    ColorOp[1] = Disable;
    Texture[0] = Tex0;
    VertexShaderConstant[0] = mtxLWVP;
    // (-1 / (end - start), end / (end - start)): the fog factor from the clip w, the view depth.
    VertexShaderConstant[4] = (-0.0055555556, 1.2222222, 0, 0);
    VertexShader = asm {
      vs.1.1
      m4x4 r0, v0, c0
      mov oPos, r0
      mad oFog.x, r0.w, c4.x, c4.y
      mov oD0, v5
      mov oT0, v7
    };
  }
}
