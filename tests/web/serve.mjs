// A small static server for the site, on 127.0.0.1 only, as docs/web.md
// asks of any server: the site under PREFIX (a subfolder, as a host that
// is not the site's own serves it), .wasm as application/wasm, and a file's
// precompressed .br or .gz sent in its place to a browser that takes it.
// Each response is recorded, so that a test can tell what a load moved.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
};

async function exists(path) {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

// Starts serving FOLDER at PREFIX (which begins and ends with "/"), with
// HEADERS on every file; resolves to the server's root URL, the log of
// responses and a stop function.
export async function serve(folder, prefix, headers = {}) {
  const log = [];
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    let path = decodeURIComponent(url.pathname);
    if (!path.startsWith(prefix)) {
      log.push({ path, status: 404, bytes: 0 });
      response.writeHead(404).end();
      return;
    }
    path = path.slice(prefix.length) || "index.html";
    if (path.endsWith("/"))
      path += "index.html";
    const file = normalize(join(folder, path));
    if (!file.startsWith(folder) || !(await exists(file))) {
      log.push({ path, status: 404, bytes: 0 });
      response.writeHead(404).end();
      return;
    }
    const accepted = (request.headers["accept-encoding"] ?? "").split(",").map(e => e.trim().split(";")[0]);
    const sent = { ...headers, "Content-Type": types[extname(file)] ?? "application/octet-stream", "Vary": "Accept-Encoding" };
    let body = null, encoding = "identity";
    for (const [name, suffix] of [["br", ".br"], ["gzip", ".gz"]]) {
      if (accepted.includes(name) && (await exists(file + suffix))) {
        body = await readFile(file + suffix);
        encoding = name;
        sent["Content-Encoding"] = name;
        break;
      }
    }
    body ??= await readFile(file);
    sent["Content-Length"] = body.length;
    log.push({ path, status: 200, bytes: body.length, encoding });
    response.writeHead(200, sent).end(body);
  });
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  const root = `http://127.0.0.1:${server.address().port}${prefix}`;
  return { root, log, stop: () => new Promise(resolve => server.close(resolve)) };
}
