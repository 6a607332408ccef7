// Usage: node validate.js <document.json>...
// Prints "valid <file>" or "invalid <file>: <reasons>" for each file; exit status 0 only when
// every file is a valid Swagger 2.0 document.
'use strict';

const fs = require('fs');
const SwaggerParser = require('@apidevtools/swagger-parser');

async function check(file) {
  // Parse ourselves: the parser would also accept YAML, which would hide a broken JSON body.
  const document = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (document.swagger !== '2.0')
    throw new Error(`not a Swagger 2.0 document (swagger: ${JSON.stringify(document.swagger)})`);
  await SwaggerParser.validate(document);
}

async function main(files) {
  if (files.length === 0) {
    console.error('usage: node validate.js <document.json>...');
    return 2;
  }
  let status = 0;
  for (const file of files) {
    try {
      await check(file);
      console.log(`valid ${file}`);
    } catch (error) {
      const reason = (error && error.message ? error.message : String(error)).replace(/\s*\n\s*/g, ' ');
      console.log(`invalid ${file}: ${reason}`);
      status = 1;
    }
  }
  return status;
}

main(process.argv.slice(2)).then((status) => process.exit(status));
