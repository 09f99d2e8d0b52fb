# fish completion for alert-publish

complete -c alert-publish -f
complete -c alert-publish -s h -l help -d 'Print help and exit'
complete -c alert-publish -s V -l version -d 'Print version and exit'
complete -c alert-publish -l url -x -d 'AMQP URL of the broker'
complete -c alert-publish -l exchange -x -d 'Fanout exchange to publish to'
complete -c alert-publish -l rate -x -d 'Messages per second'
complete -c alert-publish -l count -x -d 'Stop after this many messages'
complete -c alert-publish -l duration -x -d 'Stop after this many seconds'
complete -c alert-publish -l file -r -F -d 'Publish the lines of a JSON-lines file'
complete -c alert-publish -l invalid-every -x -d 'Make every Nth message unreadable'
complete -c alert-publish -l seed -x -d 'Seed of the generated stream'
complete -c alert-publish -l record -r -F -d 'Also append every published body to a recording'
