// What main.cpp defines, for the tests and tools that link the program's
// own object and call its handlers.  The program's object is compiled with
// this header forced in front of it (-include), so the compiler holds these
// declarations against the definitions.
#pragma once

extern float xrot;
extern float yrot;
extern bool fullscreen;

bool init();
void resize(int width, int height);
void display();
void idle();
void keyboard(unsigned char key, int x, int y);
void specialKeyboard(int key, int x, int y);
