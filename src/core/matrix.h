#pragma once
// 4 x 4 float matrices, row-major, in the row-vector convention: a point p is
// transformed as p x M; rows 0 to 2 of a world matrix hold the object's axes,
// row 3 its translation.
struct CMatrix {
    float m[4][4] = {};

    static CMatrix Identity() {
        CMatrix r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }

    // out = a x b. out may alias a or b.
    static void Multiply(CMatrix& out, const CMatrix& a, const CMatrix& b) {
        CMatrix r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
                r.m[i][j] = sum;
            }
        out = r;
    }
};
