'use strict';
// Shared helpers of the message-class tests.
const path = require('path');
const v8 = require('v8');
const vm = require('vm');
const protobuf = require('protobufjs');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

// Messages of a .proto file in declaration order, read by protobufjs (an
// independent reader of the schema): [{name, fields: [{name, repeated}]}].
function schemaMessages(protoFile) {
  const root = new protobuf.Root().loadSync(protoFile, { keepCase: true });
  const out = [];
  const walk = (ns) => {
    for (const nested of ns.nestedArray) {
      if (nested instanceof protobuf.Type) {
        out.push({
          name: nested.name,
          type: nested,
          fields: nested.fieldsArray.map((f) => ({ name: f.name, repeated: f.repeated })),
        });
        walk(nested);
      } else if (nested instanceof protobuf.Namespace) {
        walk(nested);
      }
    }
  };
  walk(root);
  return { root, messages: out };
}

// The script methods a class must offer, in order.
function expectedMethods(fields) {
  const names = ['toJsObject'];
  for (const f of fields) {
    if (f.repeated) {
      const n = f.name;
      names.push(`set_${n}`, n, `set_${n}_at_index`, `${n}_at_index`, `add_${n}`, `${n}_size`);
    } else {
      names.push(f.name, `set_${f.name}`);
    }
  }
  return names;
}

function prototypeMethods(cls) {
  return Object.getOwnPropertyNames(cls.prototype).filter((n) => n !== 'constructor');
}

// Collects garbage until check() holds (weak callbacks may need more than one pass).
async function collectUntil(check) {
  for (let i = 0; i < 20; i++) {
    gc();
    if (check()) return true;
    await new Promise((r) => setImmediate(r));
  }
  return check();
}

module.exports = { gc, schemaMessages, expectedMethods, prototypeMethods, collectUntil, path };
