// One colour (c0) over the whole screen.
//@constant Colour c0
out vec4 o_color;
void main()
{
    o_color = dx_PC[0];
}
