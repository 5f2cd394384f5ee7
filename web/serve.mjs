// Serves a folder over HTTP on 127.0.0.1 only, for the web page: the files
// as they are, each with its type (WebAssembly must come as
// application/wasm for the browser to compile it as it arrives).
//
//   node web/serve.mjs FOLDER [PORT]    (PORT 0, the default: any free one)
//
// Prints the address to open; ends on Ctrl+C, or at once, with one line,
// when the port is in use.  The tests start it from their browser driver,
// through serve().

import { createServer } from 'node:http';
import { readFile, realpath } from 'node:fs/promises';
import { extname, join, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Every answer, an error too, says not to keep it: a page rebuilt after an
// edit is fetched anew on reload.
function answer(response, status, headers = {}, body = undefined) {
  response.writeHead(status, { ...headers, 'Cache-Control': 'no-store' }).end(body);
}

// The file that a request's decoded path names in the folder, or none: the
// path joined to the folder and every link on the way followed, it must
// still lie inside the folder, its own links followed too.  This one test
// is what keeps every other way out shut: an encoded "..", an absolute
// path, a link that leads out, a sibling folder whose name begins with
// the folder's, a NUL byte (no file has one).
async function fileIn(folder, path) {
  try {
    const root = await realpath(folder);
    const file = await realpath(join(root, path.endsWith('/') ? path + 'index.html' : path));
    return file.startsWith(root + sep) ? file : undefined;
  } catch {
    return undefined;
  }
}

// Resolves with the running server and the page's address.
export function serve(folder, port = 0) {
  const server = createServer(async (request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch {
      answer(response, 400); // an address that is no address (/%E0%A4%A)
      return;
    }
    const file = request.method === 'GET' ? await fileIn(folder, path) : undefined;
    if (file === undefined) {
      answer(response, 404);
      return;
    }
    try {
      const body = await readFile(file);
      answer(response, 200, {
        'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      }, body);
    } catch {
      answer(response, 404);
    }
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => {
      done({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [folder, port = '0'] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  let served;
  try {
    served = await serve(folder, Number(port));
  } catch (error) {
    if (error.code !== 'EADDRINUSE') {
      throw error;
    }
    console.error(`Port ${port} is in use on 127.0.0.1: end what listens ` +
      `there, or pick another port (scripts/web PORT).`);
    process.exit(1);
  }
  const { server, url } = served;
  console.log(`Open ${url} in a browser; Ctrl+C ends the server.`);
  const end = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections(); // a browser's, kept open for the next request
  };
  process.on('SIGINT', end);
  process.on('SIGTERM', end);
}
