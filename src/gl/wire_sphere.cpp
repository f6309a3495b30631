// Wire-frame sphere from line strips only.
#include "gl/wire_sphere.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

namespace kelvor {

void drawWireSphere(double radius, int slices, int stacks) {
    if (slices < 3 || stacks < 2) return;
    const double pi = 3.141592653589793;
    std::vector<double> cosTheta(slices + 1), sinTheta(slices + 1), cosPhi(stacks + 1), sinPhi(stacks + 1);
    for (int j = 0; j <= slices; ++j) {
        const double t = 2 * pi * (j % slices) / slices;
        cosTheta[j] = std::cos(t);
        sinTheta[j] = std::sin(t);
    }
    for (int k = 0; k <= stacks; ++k) {
        const double p = pi * k / stacks;
        cosPhi[k] = std::cos(p);
        sinPhi[k] = std::sin(p);
    }
    auto vertex = [&](int j, int k) {
        const double n[3] = {cosTheta[j] * sinPhi[k], sinTheta[j] * sinPhi[k], cosPhi[k]};
        glNormal3dv(n);
        glVertex3d(n[0] * radius, n[1] * radius, n[2] * radius);
    };
    // One primitive mode throughout, so that no mode change needs separating either.
    for (int j = 0; j < slices; ++j) {
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k <= stacks; ++k) vertex(j, k);
        glEnd();
    }
    for (int k = 1; k < stacks; ++k) {
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j <= slices; ++j) vertex(j, k);  // back to the first point: closed
        glEnd();
    }
}

}  // namespace kelvor
