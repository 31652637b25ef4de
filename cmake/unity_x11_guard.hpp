// Put before each file of a batched (unity) test build: X11's macros, pulled in by one file
// through FLTK's drawing header, must not rewrite the names of the next one.
#undef Status
#undef Success
#undef None
#undef Bool
#undef True
#undef False
#undef Always
#undef Above
#undef Below
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef CurrentTime
#undef Expose
