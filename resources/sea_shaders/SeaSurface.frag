#version 150
// Sea water that mirrors more of the sky the flatter it is seen (Schlick's Fresnel term),
// from above and from below the surface alike.

in vec3 surfaceNormal;
in vec3 toCamera;

out vec4 fragColour;

void main() {
    vec3 n = normalize(surfaceNormal);
    vec3 v = normalize(toCamera);
    float facing = abs(dot(n, v));
    float fresnel = pow(1.0 - facing, 5.0);
    vec3 deep = vec3(0.0, 0.18, 0.26);
    vec3 sky = vec3(0.62, 0.74, 0.86);
    fragColour = vec4(mix(deep, sky, 0.08 + 0.72 * fresnel), 1.0);
}
