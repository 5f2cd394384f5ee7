// What the page (shell.html) and the lesson's page (lesson.js) do alike
// before a program starts, as window.webPage:
//
// - hasWebGL(): whether the browser gives the page WebGL, which the
//   program draws with: Chromium gives none on a machine without a
//   graphics card it trusts, or with graphics acceleration turned off.
// - programsKey(event): whether a key is the program's: F1, whatever
//   modifiers are held, and Esc, which Emscripten's GLUT gives it as
//   character 27 only while no Ctrl, Alt or Meta is held.
// - hearFullscreen(): with F1 held down, Emscripten's requests for full
//   screen and ends of it overlap with the key's repeats: a request may be
//   for a box already taken away, an end asked for when full screen has
//   already ended (both fail, in Chromium, with no one to hear it: not
//   errors, but requests overtaken by the next repeat).  Each is heard.
// - quietExit(): exit unwinds the program by throwing Emscripten's
//   ExitStatus, which then leaves GLUT's key listener: the end of the
//   program, not an error.
window.webPage = (function () {
  'use strict';

  function hasWebGL() {
    var probe = document.createElement('canvas');
    var gl = probe.getContext('webgl');
    if (!gl) {
      return false;
    }
    var lose = gl.getExtension('WEBGL_lose_context');
    if (lose) {
      lose.loseContext();
    }
    return true;
  }

  function programsKey(event) {
    return event.keyCode === 112 || (event.keyCode === 27 &&
      !event.ctrlKey && !event.altKey && !event.metaKey);
  }

  function heard(request) {
    if (request && request.catch) {
      request.catch(function () {});
    }
    return request;
  }
  function hearFullscreen() {
    var requestFullscreen = Element.prototype.requestFullscreen;
    if (requestFullscreen) {
      Element.prototype.requestFullscreen = function () {
        return heard(requestFullscreen.apply(this, arguments));
      };
    }
    var exitFullscreen = Document.prototype.exitFullscreen;
    if (exitFullscreen) {
      Document.prototype.exitFullscreen = function () {
        return heard(exitFullscreen.apply(this, arguments));
      };
    }
  }

  function quietExit() {
    window.addEventListener('error', function (event) {
      if (event.error && event.error.name === 'ExitStatus') {
        event.preventDefault();
      }
    });
  }

  return { hasWebGL: hasWebGL, programsKey: programsKey,
           hearFullscreen: hearFullscreen, quietExit: quietExit };
})();
