matrix mtxWVP;
matrix mtxLWVP;
matrix mtxWVInvTrans;
vector v3LightPos0;
vector v3LightAttenuation1;
vector af4GLightDiffuse0;
vector af4MatPower;
vector af4Constants1;
texture Tex0;
technique T {
  pass P {
    Texture[0] = Tex0;
    VertexShaderConstant[0] = mtxLWVP;
    VertexShaderConstant[4] = mtxWVInvTrans;
    VertexShaderConstant[8] = v3LightPos0;
    VertexShaderConstant[9] = v3LightAttenuation1;
    VertexShaderConstant[10] = af4GLightDiffuse0;
    VertexShaderConstant[11] = af4MatPower;
    VertexShaderConstant[12] = af4Constants1;
    VertexShaderConstant[13] = mtxWVP;
  }
}
technique U { pass A { Lighting = False; } pass B { Lighting = True; } }
