// The lesson's page (lesson.html): starts a program on every canvas of
// class "program", each one of the orders' modules of main.cpp (its
// WebAssembly named by the canvas's data-program; the one loader of them
// all defines Transformations), with lesson.cpp's wrap, and shares the
// page among them:
//
// - Keys reach only the program last clicked (at first, the one at the
//   top), and of the keys only its own, Esc and F1: every other key keeps
//   its use in the browser.
// - A canvas marked data-held shows the program still at the lesson's
//   angle until the learner clicks it; every program pauses while its
//   canvas is out of view, and goes on when it is back.
// - Esc ends that program alone; F1 takes that canvas alone to full
//   screen, where Chromium lets the page keep Esc (Keyboard Lock).
// - Where the programs cannot start (no WebGL, or the page opened from
//   disk), the page says so, and shows the pictures the program drew.
(function () {
  'use strict';

  var canvases = Array.prototype.slice.call(
    document.querySelectorAll('canvas.program'));

  function cannotStart(id) {
    document.body.classList.add('no-program');
    document.getElementById('keys').hidden = true;
    document.getElementById(id).hidden = false;
  }

  // From disk the browser runs the loader but will not let it fetch the
  // programs' WebAssembly.
  if (location.protocol === 'file:') {
    cannotStart('from-disk');
    return;
  }

  // Without WebGL (page.js) no program is loaded at all.
  if (!webPage.hasWebGL()) {
    cannotStart('no-webgl');
    return;
  }

  var programs = [];
  var selected = null;  // the program that hears keys
  var registering = null;  // the program whose code is running, if any

  var keyEvents = { keydown: true, keyup: true, keypress: true };
  var fullscreenEvents = { fullscreenchange: true, webkitfullscreenchange: true,
                           mozfullscreenchange: true };

  // Whether a change of full screen is the program's: its canvas going
  // into full screen, or coming back from it (Emscripten puts the canvas
  // in a box of its own, in place of it, and takes the box away after).
  function concerns(program) {
    var element = document.fullscreenElement;
    return element ? element.contains(program.canvas) :
      program.canvas.parentNode !== program.home;
  }

  // The listeners that a program adds to the window and the document
  // (GLUT's for keys, Emscripten's for full screen) while its own code
  // runs hear only what is that program's.  Each program's listeners are
  // functions of its own, so the one taken away is found by itself.
  var add = EventTarget.prototype.addEventListener;
  var remove = EventTarget.prototype.removeEventListener;
  var guards = new Map();  // listener: [{ type, capture, guard }]
  function capture(options) {
    return typeof options === 'object' ? !!(options && options.capture) : !!options;
  }
  function guard(program, type, listener) {
    return function () {
      var event = arguments[0];
      if (program.ended ||
          (keyEvents[type] && (selected !== program || !webPage.programsKey(event))) ||
          (fullscreenEvents[type] && !concerns(program))) {
        return undefined;
      }
      var outer = registering;
      registering = program;
      try {
        return listener.apply(this, arguments);
      } finally {
        registering = outer;
      }
    };
  }
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    if (registering && (this === window || this === document) &&
        typeof listener === 'function') {
      var guarded = guard(registering, type, listener);
      var list = guards.get(listener) || [];
      list.push({ type: type, capture: capture(options), guard: guarded });
      guards.set(listener, list);
      return add.call(this, type, guarded, options);
    }
    return add.call(this, type, listener, options);
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    var list = guards.get(listener);
    if (list) {
      for (var i = 0; i < list.length; ++i) {
        if (list[i].type === type && list[i].capture === capture(options)) {
          var guarded = list.splice(i, 1)[0].guard;
          return remove.call(this, type, guarded, options);
        }
      }
    }
    return remove.call(this, type, listener, options);
  };

  // A program runs while it has been asked for (at once, unless held) and
  // its canvas is in view.  Its canvas's data-state says which it is:
  // still (not yet asked for), running, paused or ended.
  function steer(program) {
    var run = program.started && program.visible && !program.ended;
    if (program.module && run !== program.running) {
      program.running = run;
      program.module._web_run(run ? 1 : 0);
    }
    program.canvas.dataset.state = program.ended ? 'ended' :
      !program.started ? 'still' : program.module && program.running ? 'running' : 'paused';
  }
  function select(program) {
    if (selected) {
      selected.canvas.classList.remove('selected');
    }
    selected = program;
    program.canvas.classList.add('selected');
    if (!program.started) {
      program.started = true;
      steer(program);
    }
  }

  // In full screen a browser keeps Esc to leave it.  Chromium lets a page
  // have it (Keyboard Lock, on a secure origin such as 127.0.0.1 or
  // https), so Esc ends the program there as on the desktop.  Where the
  // lock is missing (Firefox, or a plain http address), Esc leaves full
  // screen and the program goes on, which the page says.
  if (navigator.keyboard && navigator.keyboard.lock) {
    document.addEventListener('fullscreenchange', function () {
      if (document.fullscreenElement) {
        navigator.keyboard.lock(['Escape']).catch(function () {});
      } else {
        navigator.keyboard.unlock();
      }
    });
  } else {
    document.getElementById('esc-kept').hidden = false;
  }

  webPage.hearFullscreen();
  webPage.quietExit();

  function ended(program, code) {
    program.ended = true;
    program.running = false;
    if (document.fullscreenElement &&
        document.fullscreenElement.contains(program.canvas)) {
      if (navigator.keyboard && navigator.keyboard.unlock) {
        navigator.keyboard.unlock();
      }
      document.exitFullscreen();
    }
    program.canvas.hidden = true;
    steer(program);
    var status = program.home.querySelector('.status');
    status.textContent = 'The program ended with exit status ' + code +
      '. Reload the page to start it again.';
    status.hidden = false;
  }

  var seen = new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      var program = programs.filter(function (p) {
        return p.canvas === entry.target;
      })[0];
      program.visible = entry.isIntersecting;
      steer(program);
    });
  });

  canvases.forEach(function (canvas) {
    var program = {
      canvas: canvas,
      home: canvas.parentNode,
      started: !canvas.hasAttribute('data-held'),
      visible: false,
      running: !canvas.hasAttribute('data-held'),
      ended: false,
      module: null,
    };
    programs.push(program);
    canvas.addEventListener('mousedown', function () {
      select(program);
    });
    seen.observe(canvas);
    window.Transformations({
      canvas: canvas,
      held: canvas.hasAttribute('data-held'),
      locateFile: function (path) {
        return /\.wasm$/.test(path) ? canvas.dataset.program : path;
      },
      // The program's start runs at once from the first of these to the
      // last (its main, which ends in glutMainLoop, between them): what it
      // adds to the window and the document meanwhile is its own.
      preRun: [function () {
        registering = program;
      }],
      postRun: [function () {
        registering = null;
      }],
      onExit: function (code) {
        ended(program, code);
      },
    }).then(function (module) {
      program.module = module;
      steer(program);
    });
  });
  select(programs[0]);
})();
