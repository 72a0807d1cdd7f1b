// A shader program: one vertex and one pixel shader (either may be null).
#pragma once

class qmShaderData;

struct qmShaderProgram {
    qmShaderData* m_vertexShader;
    qmShaderData* m_pixelShader;
};
