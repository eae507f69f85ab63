precision mediump float;
varying vec2 v_uv;
varying vec4 v_colour;
uniform sampler2D qv_BaseTexture;
uniform vec4 u_tint;
void main() {
  gl_FragColor = texture2D(qv_BaseTexture, v_uv) * v_colour * u_tint;
}
