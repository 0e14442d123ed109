'use strict';
// Keyword searches and search tips answered from the in-memory drive: names
// containing the key word, folders and files, with the caller's context.
//   require('./handlers_search')(service, drive)   // drive: a MemoryDrive
// Loaded with --handlers it brings its own drive.

const { MemoryDrive } = require('./memory_drive');
const { fail } = require('./service');

const NO_KEY_WORD = 1040;

function install(service, drive = new MemoryDrive()) {
  const found = (word, type) => {
    const w = String(word).toLowerCase();
    const dirs = type === 2 ? [] : [...drive.dirs.values()].filter((d) => d.name.toLowerCase().includes(w))
      .map((d) => ({ type: 2, dir_item: drive.dirItem(d) }));
    const files = type === 2 || type === 0 || type === 1
      ? [...drive.files.values()].filter((f) => f.name.toLowerCase().includes(w)).map((f) => ({ type: 1, file_item: drive.fileItem(f) }))
      : [];
    return type === 1 ? files : [...dirs, ...files];
  };
  const handlers = {
    247251: (req) => {
      if (!req.key_word) return fail(NO_KEY_WORD, 'no key word');
      const list = found(req.key_word, req.type || 0);
      return { search_result_list: list, total_number: list.length, server_context: req.local_context || '', finish_flag: true };
    },
    247253: (req) => {
      if (!req.key_word) return fail(NO_KEY_WORD, 'no key word');
      return {
        search_result_list_list: req.file_search_req_type.map((t) => {
          const list = found(req.key_word, t.type || 0);
          return { type: t.type || 0, search_result_list: list, total_number: list.length, finish_flag: true };
        }),
      };
    },
    247250: () => ({ tips_word_list: [...drive.dirs.values()].filter((d) => d.key !== '01').map((d) => d.name).sort() }),
  };
  for (const [command, handler] of Object.entries(handlers)) service.register(Number(command), handler);
}

module.exports = install;
