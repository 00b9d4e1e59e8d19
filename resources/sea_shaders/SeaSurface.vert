#version 150
// The sea surface of the deep-sea environments: the flat mesh under the camera lifted onto
// the sum of the wave components. z points down; a component of amplitude a has the phase
// phi = w t - k (x cos theta + y sin theta) - phase and lifts the surface to z = -a sin(phi).
// Gerstner waves also move each surface point by -a cos(phi) along the direction of travel.
// Modes: COMPONENT takes the amplitudes from "waveAmp"; otherwise a = steepness / k, with
// "waveSteepness" one mean (GERSTNER) or one value per component. COUNT components are read.

in vec4 vertex;

uniform mat4 worldMatrix;
uniform mat4 viewProjMatrix;
uniform vec3 cameraPosition;
uniform float time;
// Per component (w [rad/s], k cos theta [rad/m], k sin theta [rad/m], phase [rad]).
uniform vec4 waveData[52];
#if defined(COMPONENT)
uniform vec4 waveAmp[13]; // [m], four components per element
#elif defined(GERSTNER)
uniform float waveSteepness; // mean a k of the components
#else
uniform vec4 waveSteepness[13]; // a k, four components per element
#endif

out vec3 surfaceNormal; // out of the water
out vec3 toCamera;

float Amplitude(int j, float k) {
#if defined(COMPONENT)
    return waveAmp[j / 4][j % 4];
#elif defined(GERSTNER)
    return k > 0.0 ? waveSteepness / k : 0.0;
#else
    return k > 0.0 ? waveSteepness[j / 4][j % 4] / k : 0.0;
#endif
}

void main() {
    vec4 world = worldMatrix * vertex;
    vec3 shift = vec3(0.0);
    vec2 slope = vec2(0.0); // d(elevation) / dx, dy
    for (int j = 0; j < COUNT; ++j) {
        vec4 w = waveData[j];
        float k = length(w.yz);
        float a = Amplitude(j, k);
        float phi = w.x * time - dot(w.yz, world.xy) - w.w;
        float s = sin(phi);
        float c = cos(phi);
        shift.z -= a * s;
        slope += a * c * w.yz;
#ifdef GERSTNER
        if (k > 0.0)
            shift.xy -= (a * c / k) * w.yz;
#endif
    }
    world.xyz += shift;
    surfaceNormal = normalize(vec3(slope, -1.0));
    toCamera = cameraPosition - world.xyz;
    gl_Position = viewProjMatrix * world;
}
